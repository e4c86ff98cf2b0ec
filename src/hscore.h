// hscore.h: high-score tables and score files.
#ifndef KAVIX_HSCORE_H
#define KAVIX_HSCORE_H

#include "kavix.h"

// The packfile password of the score files.
const char *score_file_password();
// Called by init_levels: reads a score file into a new table; *nb receives its count.
ScoreEntry *load_scores(const char *path, int *nb);
// A new table of n entries of score 0 and name "Default", or null.
ScoreEntry *create_empty_score_table(int n);
// The place a score would take in the table, or -1.
int check_scores(const ScoreEntry *table, int n, uint32_t score);
// Inserts the score with that name at its place; the last entry drops out.
void update_scores(ScoreEntry *table, int n, const char *name, uint32_t score);
// Puts a name into the entry at place i.
void change_score_name(ScoreEntry *table, const char *name, int i);
// Writes n entries of the table to its file, replacing the old file only once complete.
void save_scores(const ScoreEntry *table, const char *path, int n);

#endif
