zf_library(zf_rig_serial
  SOURCES SerialPort.cpp SerialFraming.cpp SerialReader.cpp SerialSpeed.cpp SerialWorkQueue.cpp
  DEPS zf_platform Qt6::Core Threads::Threads)
