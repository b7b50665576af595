// platform/host/input_devices.cpp: the phone's fixed input-device answers.
#include "platform/host/input_devices.h"

namespace host {

const InputDevices& phoneInputDevices() {
  static const InputDevices devices;
  return devices;
}

}  // namespace host
