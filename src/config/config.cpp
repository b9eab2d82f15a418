/*
 * Defines the default report tone and ratings source used by the configuration sections.
 */
#include "config/config.h"

namespace tesselog::config {

std::string default_report_tone() { return "concise"; }
std::string default_ratings_source() { return "ai"; }

}  // namespace tesselog::config
