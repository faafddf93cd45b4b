/*
 * Hands out one shared, stateless paint object that looks the dialog background up afresh at every
 * request.
 */
#include "frame/ui/ThemePaint.h"

#include "frame/Themes.h"

namespace {

class CFrameThemePaint : public IThemePaintManager {
  public:
    QColor GetBackgroundColor() const override { return QColor(QRgb(ThemeDialogBackground())); }
};

} // namespace

const IThemePaintManager* FrameThemePaintManager() {
    static const CFrameThemePaint paint;
    return &paint;
}
