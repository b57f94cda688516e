// Marks a text a user reads where it is written, so that the console's catalogues (po/, keyword
// `N_`) hold its translation. The text itself stays English here: the layer that shows it (the
// console) translates it by looking it up. Any layer may include this; none translates below
// the console, and the log always gets the English.
#ifndef SYSTEM_TEXT_MARKER_H_
#define SYSTEM_TEXT_MARKER_H_

#define N_(text) text

#endif  // SYSTEM_TEXT_MARKER_H_
