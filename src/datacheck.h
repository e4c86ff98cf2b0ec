// datacheck.h: a datafile's structure checked before the library loads it.
#ifndef KAVIX_DATACHECK_H
#define KAVIX_DATACHECK_H

#include <cstddef>

// Called by load_game_data before load_datafile. 0 when the file's objects run past its end or
// do not hold together, with the reason (such as "object 3 runs past the end of the file") in
// `reason`; -1 otherwise, also when the file cannot be opened as a packfile at all, which the
// library then refuses by itself.
int check_datafile_structure(const char *path, char *reason, size_t reason_size);

#endif
