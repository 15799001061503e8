// Pictures of live cameras for the picture parts of CYD screens.
#include "board/BoardModel.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "video/TSVideoPipeline.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>

#include <map>
#include <utility>

namespace zf {

void LiveManager::sendPictures(LiveSession& session)
{
    const std::vector<CYDTarget> targets = m_rig->cydTargets(session.camID());
    // Without a screen to show it on, the newest frame stays untaken for a later one.
    if (targets.empty())
        return;
    const std::optional<QImage> frame = session.pipeline()->takeLatest();
    if (!frame)
        return;
    // One encode per part size, however many parts and boards share it.
    std::map<std::pair<int, int>, QByteArray> bySize;
    for (const CYDTarget& target : targets) {
        const std::pair key(target.width, target.height);
        auto it = bySize.find(key);
        if (it == bySize.end()) {
            std::optional<QByteArray> jpeg = smallJPEG(*frame, target.width, target.height);
            if (!jpeg)
                continue; // the next part of this size tries again
            ++m_encodedPictures;
            it = bySize.emplace(key, std::move(*jpeg)).first;
        }
        if (target.board)
            target.board->sendFrame(target.index, it->second);
    }
}

std::optional<QByteArray> LiveManager::smallJPEG(const QImage& frame, int width, int height)
{
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0 || width <= 0 || height <= 0)
        return std::nullopt;
    // No part of a real layout is larger; a damaged stored layout must not stall the GUI thread
    // with a huge picture nor send one to the board.
    if (width > largestPicture || height > largestPicture)
        return std::nullopt;
    QImage source = frame;
    // Decoded frames carry no colour space and are taken as sRGB already; anything else is
    // converted first.
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source = source.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));

    // Stretched to fill the part, each axis on its own. Bilinear sampling costs about as little
    // as nearest-pixel and keeps edges smoother; area averaging of a full frame would take
    // milliseconds per picture on the GUI thread.
    QImage small(width, height, QImage::Format_RGB32);
    if (small.isNull())
        return std::nullopt;
    {
        QPainter painter(&small);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), source,
                          QRectF(0, 0, source.width(), source.height()));
    }

    // No colour profile is embedded: plain JFIF is read as sRGB, and a profile would add about
    // half a kilobyte to every picture on the serial link.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
    writer.setQuality(jpegQuality);
    if (!writer.write(small) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace zf
