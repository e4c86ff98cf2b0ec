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
// Called by enter_high_score: writes n entries to the table's file, replacing the old file only
// once complete. Entries another copy of the game saved meanwhile are merged in, and the table
// in memory becomes the merged one; a file that could not be read is first moved aside.
void save_scores(ScoreEntry *table, const char *path, int n);

// What read_score_file found.
enum ScoreFileState { SCORES_MISSING, SCORES_READ, SCORES_UNREADABLE };
// Called by load_scores and save_scores: lays the file's entries over table, with no log.
ScoreFileState read_score_file(const char *path, ScoreEntry *table);
// Called by save_scores: inserts into disk, the table on disk now (n entries), every entry of
// mine that it does not hold, each at its place. An entry another copy pushed out of the table
// ranks below all of it and stays out.
void merge_scores(ScoreEntry *disk, const ScoreEntry *mine, int n);

#endif
