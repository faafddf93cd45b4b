// Placeholder for the template codec's size fitting until the codec is part of this library: it leaves
// the set as it is. Remove this file when the codec's FitToTemplateSize is linked in.
#include "MinutiaeSetLayout.h"

void FitToTemplateSize(ExtractParams*, MinutiaeSet*, SingularPoints*, int) {}
