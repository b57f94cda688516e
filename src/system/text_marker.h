// Marks a text a user reads where it is written, so that the console's catalogues (po/, keyword
// `N_`) hold its translation. The text itself stays English here: the console chooses the run's
// language and looks the text up where it is shown, or lower layers that show it themselves ask
// through the console's hook (system/text_translator.h). Any layer may include this; the log
// always gets the English.
#ifndef SYSTEM_TEXT_MARKER_H_
#define SYSTEM_TEXT_MARKER_H_

#define N_(text) text

#endif  // SYSTEM_TEXT_MARKER_H_
