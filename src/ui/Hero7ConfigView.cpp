#include "ui/Hero7ConfigView.h"

#include "rig/Rig.h"
#include "wifi/GoProBLE.h"
#include "wifi/Hero7Model.h"

namespace zf {

Hero7ConfigView::Hero7ConfigView(Rig& rig, Hero7Model& hero7, const QString& camID,
                                 GoProBLE& ble, QWidget* parent)
    : ConfigSheet(tr("Configure ") + hero7.displayName(), tr("Talks over your Mac's Wi-Fi"),
                  parent),
      m_rig(&rig), m_hero7(&hero7), m_camID(camID), m_ble(&ble)
{
    setObjectName(QStringLiteral("wifiSheet"));
    refresh();
}

Hero7ConfigView::~Hero7ConfigView() = default;

void Hero7ConfigView::refresh() {}

} // namespace zf
