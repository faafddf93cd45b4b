#include "users/UserStore.h"

#include "users/TemplateCrypto.h"

int CUserStoreOps::TemplateChecksum(const uint8_t* bytes, int length) {
    return ::TemplateChecksum(bytes, length);
}
