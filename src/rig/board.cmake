zf_library(zf_rig_board
  SOURCES CamStatus.cpp BoardLine.cpp BoardModel.cpp BoardProtocol.cpp BoardDelivery.cpp
  DEPS zf_rig_core zf_rig_serial zf_platform Qt6::Core)
