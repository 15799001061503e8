// Pictures of live cameras for the picture parts of CYD screens.
#include "board/BoardModel.h"
#include "platform/Clock.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "video/TSVideoPipeline.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace zf {

bool LiveManager::PartKey::operator<(const PartKey& other) const
{
    return std::tie(board, index, camera) < std::tie(other.board, other.index, other.camera);
}

void LiveManager::sendPictures()
{
    struct Offer {
        CYDTarget target;
        QString camera;
    };
    // Boards in order of first appearance, each with the picture parts of live cameras it shows.
    std::vector<std::pair<BoardModel*, std::vector<Offer>>> boards;
    std::map<QString, PictureFrame> shown;
    for (const auto& [id, session] : m_sessions) {
        const std::vector<CYDTarget> targets = m_rig->cydTargets(id);
        // Without a screen to show it on, the newest frame stays untaken for a later one.
        if (targets.empty())
            continue;
        PictureFrame& picture = shown[id];
        if (const auto kept = m_pictureFrames.find(id); kept != m_pictureFrames.end())
            picture = std::move(kept->second);
        if (std::optional<VideoFrame> frame = session->pipeline()->takeLatest()) {
            picture.frame = std::move(*frame);
            picture.number = ++m_frameNumber;
            picture.jpegs.clear();
        }
        if (picture.number == 0)
            continue;
        for (const CYDTarget& target : targets) {
            if (!target.board)
                continue;
            auto it = std::find_if(boards.begin(), boards.end(),
                                   [&](const auto& entry) { return entry.first == target.board; });
            if (it == boards.end())
                it = boards.insert(boards.end(), {target.board, {}});
            it->second.push_back({target, id});
        }
    }

    m_pictureFrames = std::move(shown);

    // A board takes one picture at a time and acknowledges it; the next may follow at the next
    // tick. So each tick a board gets one picture, for the part that has waited longest for a
    // frame it has not shown yet: every part stays live, not just the first one listed.
    const double now = m_clock.monotonic();
    std::map<PartKey, PartState> parts;
    QMap<QString, double> sentAt;
    for (auto& [board, offers] : boards) {
        // Ties go by layout order.
        std::stable_sort(offers.begin(), offers.end(), [](const Offer& a, const Offer& b) {
            return a.target.index < b.target.index;
        });
        const QString& boardID = board->id();
        if (m_pictureSentAt.contains(boardID))
            sentAt.insert(boardID, m_pictureSentAt.value(boardID));
        for (const Offer& offer : offers) {
            const PartKey key{boardID, offer.target.index, offer.camera};
            const auto known = m_parts.find(key);
            parts[key] = known == m_parts.end() ? PartState{} : known->second;
        }
        const bool gateOpen =
            !board->frameInFlight() ||
            now - m_pictureSentAt.value(boardID, -std::numeric_limits<double>::infinity()) >=
                BoardModel::frameGateSeconds;
        while (gateOpen) {
            const Offer* chosen = nullptr;
            PartState* chosenState = nullptr;
            for (const Offer& offer : offers) {
                PartState& state = parts[{boardID, offer.target.index, offer.camera}];
                if (state.frame >= m_pictureFrames[offer.camera].number)
                    continue;
                if (!chosen || state.turn < chosenState->turn) {
                    chosen = &offer;
                    chosenState = &state;
                }
            }
            if (!chosen)
                break;
            PictureFrame& picture = m_pictureFrames[chosen->camera];
            chosenState->frame = picture.number;
            // One encode per part size and frame, however many parts and boards share it.
            const std::pair size(chosen->target.width, chosen->target.height);
            auto jpeg = picture.jpegs.find(size);
            if (jpeg == picture.jpegs.end()) {
                std::optional<QByteArray> made = smallJPEG(picture.frame, size.first, size.second);
                if (!made)
                    continue; // nothing to show in this part; another may take the turn
                ++m_encodedPictures;
                jpeg = picture.jpegs.emplace(size, std::move(*made)).first;
            }
            chosenState->turn = ++m_turn;
            board->sendFrame(chosen->target.index, jpeg->second);
            sentAt.insert(boardID, now);
            break;
        }
    }
    // Parts and boards that no longer show a live camera are forgotten.
    m_parts = std::move(parts);
    m_pictureSentAt = std::move(sentAt);
}

std::optional<QByteArray> LiveManager::smallJPEG(const VideoFrame& frame, int width, int height)
{
    if (frame.isNull() || width <= 0 || height <= 0)
        return std::nullopt;
    // No part of a real layout is larger; a damaged stored layout must not stall the GUI thread
    // with a huge picture nor send one to the board.
    if (width > largestPicture || height > largestPicture)
        return std::nullopt;
    // Stretched to fill the part, each axis on its own, straight from the decoder's planes.
    // Decoded frames are taken as sRGB; the picture is opaque.
    QImage small = frame.toImage(QSize(width, height));
    if (small.isNull() || !small.reinterpretAsFormat(QImage::Format_RGB32))
        return std::nullopt;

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
