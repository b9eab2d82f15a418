/*
 * Makes run ids as the prefix followed by a random UUID in lowercase text.
 */
#include "usecases/ai_run.h"

#include <uuid/uuid.h>

namespace tesselog::usecases {

std::string new_run_id(std::string_view prefix) {
  uuid_t raw;
  uuid_generate_random(raw);
  char out[37];
  uuid_unparse_lower(raw, out);
  return std::string(prefix) + out;
}

}  // namespace tesselog::usecases
