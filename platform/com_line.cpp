// The caller-line service on the machine's COM ports.
#include "platform/com_line.h"

namespace platform {

bool ComLine::Open(const LineRequest& request, std::string& error) {
  open_ = nullptr;
  if (request.fossil && !fossil_) {
    error = "no FOSSIL driver on this machine";
    return false;
  }
  if (request.com < 1 || request.com > 4) {
    error = "not a COM1 to COM4 port";
    return false;
  }
  ComPort* port = ports_.Get(request.com, error);
  if (!port) return false;
  // A FOSSIL leaves the line's settings as the BBS set them.
  if (!request.fossil && !port->line().Configure(request.settings, error)) return false;
  port->SetOutputs(true, true);
  open_ = port;
  return true;
}

void ComLine::Purge() {
  if (!open_) return;
  open_->PurgeOutput();
  open_->PurgeInput();
}

}  // namespace platform
