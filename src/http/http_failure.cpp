/*
 * Turns a failed request into one sentence for the user, chosen by the wording and, under ByKind,
 * by the failure's kind; kinds with no sentence of their own end in the shared unreachable form.
 */
#include "http/http_failure.h"

#include <fmt/format.h>

namespace hk {

std::string http_failure_sentence(std::string_view server, const HttpFailure& failure, HttpWording wording) {
  if (wording == HttpWording::ByKind) {
    switch (failure.kind) {
      case HttpFailure::Kind::Timeout:
        return fmt::format("{} did not answer in time", server);
      case HttpFailure::Kind::Connect:
        return fmt::format("Could not reach {}. Check the network", server);
      case HttpFailure::Kind::CutOff:
      case HttpFailure::Kind::TooLarge:
        return fmt::format("The answer from {} was cut off: {}", server, failure.text);
      // These leave the switch for the last return, which quotes the text, so a refused redirect
      // still names its address.
      case HttpFailure::Kind::Send:
      case HttpFailure::Kind::Cancelled:
      case HttpFailure::Kind::Redirect:
        break;
    }
  }
  if (wording == HttpWording::Clause) return fmt::format("could not reach {}: {}", server, failure.text);
  return unreachable_sentence(server, failure.text);
}

std::string unreachable_sentence(std::string_view server, std::string_view text) {
  return fmt::format("Could not reach {}: {}", server, text);
}

}  // namespace hk
