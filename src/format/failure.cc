/*
 * Turns an error number into the system's text for it.
 */
#include "format/failure.h"

#include <cstring>

namespace kelvora {

std::string errnoText(int error) {
  return std::strerror(error);
}

}  // namespace kelvora
