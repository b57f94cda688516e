/*
 * Gives the human-facing name through the run's translation lookup.
 */
#include "app/program_name.h"

#include "app/console_text.h"

namespace program_name {

const char* applicationName() {
  return _("Korvane Emulator Installer");
}

}  // namespace program_name
