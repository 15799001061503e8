#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zf {

// Finds the first program's H.264 stream through the PAT and PMT, reassembles its PES packets and
// turns each complete PES into one access unit. Runs on one thread (the pipeline's release thread);
// not thread-safe.
class TSDemuxer {
public:
    static constexpr std::size_t packetSize = 188;
    // A PES that grows beyond this is dropped whole.
    static constexpr std::size_t maxPES = 4'000'000;

    // One PES worth of video. `data` holds every NAL unit of the PES except access unit
    // delimiters and parameter sets, each behind a 4-byte start code (00 00 00 01). `sps` and `pps`
    // are the newest parameter sets seen so far (NAL header included, no start code), empty until
    // seen. The spans point into the demuxer and are valid only during the callback.
    struct AccessUnit {
        std::span<const std::uint8_t> sps;
        std::span<const std::uint8_t> pps;
        std::span<const std::uint8_t> data;
        // Decoding can start here: the unit holds an IDR picture or a recovery point.
        bool keyframe = false;
    };
    using AccessUnitHandler = std::function<void(const AccessUnit&)>;

    // `onAccessUnit` is called from push() for every PES that yields a non-empty access unit.
    explicit TSDemuxer(AccessUnitHandler onAccessUnit = {});

    // Examines one 188-byte transport packet. A PES is handed on when the next one of the video
    // stream begins.
    void push(const std::uint8_t* packet);

    int pmtPID() const { return m_pmtPID; }
    int videoPID() const { return m_videoPID; }
    // Bytes of the video PES being assembled (0 when none is open).
    std::size_t pesSize() const { return m_pes.size(); }
    const std::vector<std::uint8_t>& sps() const { return m_sps; }
    const std::vector<std::uint8_t>& pps() const { return m_pps; }

    // NAL units of Annex-B data, without start codes and trailing zero bytes; units that are empty
    // or all zero are left out.
    static std::vector<std::span<const std::uint8_t>> splitNALs(std::span<const std::uint8_t> data);
    // Whether an SEI NAL unit (header byte included) carries a recovery point message.
    static bool hasRecoveryPoint(std::span<const std::uint8_t> sei);

private:
    void parsePAT(std::span<const std::uint8_t> payload);
    void parsePMT(std::span<const std::uint8_t> payload);
    void handlePES(std::span<const std::uint8_t> pes);

    AccessUnitHandler m_onAccessUnit;
    int m_pmtPID = -1;
    int m_videoPID = -1;
    std::vector<std::uint8_t> m_pes;
    std::vector<std::uint8_t> m_sps;
    std::vector<std::uint8_t> m_pps;
    std::vector<std::uint8_t> m_accessUnit;
};

} // namespace zf
