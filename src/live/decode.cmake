zf_library(zf_live_decode
  SOURCES TSDemuxer.cpp H264Decoder.cpp VideoLayer.cpp
  DEPS zf_platform Qt6::Gui PkgConfig::FFMPEG)

zf_library(zf_live_view
  SOURCES VideoView.cpp
  DEPS zf_live_decode Qt6::Widgets)
