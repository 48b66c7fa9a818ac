// The map frame: construction, destruction, pages, focus and resizing.

#include "gis/mapfrme.h"

#include "foundation/UIntList.h"
#include "gis/tatukgisfunc_engine.h"
#include "webmap/googlemapfunc.h"

struct Tmapframe::parts
{
};

Tmapframe::Tmapframe(QWidget* AOwner, bool pdelaystart) : QWidget(AOwner), fdelayedmapready(pdelaystart) {}

Tmapframe::~Tmapframe() = default;

void Tmapframe::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void Tmapframe::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }
void Tmapframe::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
bool Tmapframe::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
