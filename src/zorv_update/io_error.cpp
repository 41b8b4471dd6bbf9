#include "zorv_update/io_error.h"

#include <fmt/format.h>

namespace zorv_update {

std::string IoError::debug() const { return fmt::format("IoError {{ code: {}, message: {:?} }}", code.value(), message()); }

}  // namespace zorv_update
