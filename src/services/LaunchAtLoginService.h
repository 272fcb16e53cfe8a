#pragma once

namespace brimly {

class LoginItem;

// Registers or unregisters Brimly as a login item when the user flips the switch.
namespace LaunchAtLoginService {

// No call is made when the state already matches; a failure is only logged.
void setEnabled(LoginItem &item, bool enabled);

} // namespace LaunchAtLoginService

} // namespace brimly
