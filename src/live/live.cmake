# Pacing, release thread and UDP re-send of the live transport stream; links the demultiplexer
# and decoder from decode.cmake, which loads first.
zf_library(zf_live
  SOURCES TSPacket.cpp TSPacketSync.cpp ReleaseSchedule.cpp PacketPacer.cpp TSVideoPipeline.cpp
  DEPS zf_platform zf_rig_core zf_live_decode Qt6::Core Qt6::Gui Threads::Threads)
