// matchsetup.cpp: the records of a new match (balls, players and their rackets, sparks, the star
// field) built for its type, and released after it.
#include "matchsetup.h"

#include "moves.h"
#include "settings.h"

#include <cstdio>
#include <cstdlib>

// 0 until the first init_new_game stores the type of the match.
int game_type = 0;
Ball **ball = nullptr;
int nb_max_balls = 0;
int nb_current_balls = 0;
Player **player = nullptr;
int nb_max_players = 0;
Spark *spark = nullptr;
StarField stars = {};
GameInfo game_info = {};

namespace {

const char GAME_FILE[] = "config//game.ini";

constexpr int PLAYERS_WITH_TWO_HUMANS = 3;
constexpr int PLAYERS_OTHERWISE = 2;

constexpr double SERVE_X = 60.0;
constexpr double SERVE_VX = 0.25;
constexpr double SERVE_VY = 0.025;
constexpr int RACKET_EDGE_GAP = 10;
constexpr double STAR_START_SPEED = 0.01;

// A small fixed-size record of a match could not be allocated: nothing sensible is left to do.
[[noreturn]] void out_of_memory()
{
    // The message has no newline; flushing puts it into the log before exit.
    std::fprintf(fp, "MEM ERROR");
    std::fflush(fp);
    std::exit(1);
}

// calloc zero-fills, so any field not set later starts at 0 or null. This never returns null.
void *allocate(size_t count, size_t size)
{
    void *p = std::calloc(count, size);
    if (!p)
        out_of_memory();
    return p;
}

struct SpriteSet {
    int body, top_end, bottom_end;
};

const SpriteSet LEFT_HAND_SET = {SPR_LEFT_BODY, SPR_LEFT_TOP, SPR_LEFT_BOTTOM};
const SpriteSet RIGHT_HAND_SET = {SPR_RIGHT_BODY, SPR_RIGHT_TOP, SPR_RIGHT_BOTTOM};
const SpriteSet DEFAULT_SET = {SPR_CPU_BODY, SPR_CPU_TOP, SPR_CPU_BOTTOM};

// keys is null for computer seats. set is compared by address with DEFAULT_SET in seat_players.
struct RosterSeat {
    int control;
    int side;
    const PlayerKeys *keys; // humans only
    const SpriteSet *set;
};

struct Roster {
    const char *log_name;
    int nb_players;
    RosterSeat seats[PLAYERS_WITH_TWO_HUMANS];
};

// Indexed by type minus GT_HUMAN_VS_HUMAN, so the order must follow the GT_ constants. In Two
// Humans vs Computer both humans stand on the left. Human vs Human seats the right-hand player
// first.
const Roster ROSTERS[] = {
    {"Human vs Human\n", PLAYERS_OTHERWISE,
     {{CONTROL_HUMAN, SIDE_RIGHT, &right_player, &RIGHT_HAND_SET},
      {CONTROL_HUMAN, SIDE_LEFT, &left_player, &LEFT_HAND_SET}}},
    {"Computer vs Computer\n", PLAYERS_OTHERWISE,
     {{CONTROL_COMPUTER, SIDE_LEFT, nullptr, &LEFT_HAND_SET},
      {CONTROL_COMPUTER, SIDE_RIGHT, nullptr, &RIGHT_HAND_SET}}},
    {"Human vs Computer\n", PLAYERS_OTHERWISE,
     {{CONTROL_HUMAN, SIDE_LEFT, &single_player, &LEFT_HAND_SET},
      {CONTROL_COMPUTER, SIDE_RIGHT, nullptr, &DEFAULT_SET}}},
    {"Two Humans vs Computer\n", PLAYERS_WITH_TWO_HUMANS,
     {{CONTROL_HUMAN, SIDE_LEFT, &right_player, &RIGHT_HAND_SET},
      {CONTROL_HUMAN, SIDE_LEFT, &left_player, &LEFT_HAND_SET},
      {CONTROL_COMPUTER, SIDE_RIGHT, nullptr, &DEFAULT_SET}}},
};

// Gives null for a type outside the range. init_new_game then logs an empty type, and seat_players
// only zeroes the scores.
const Roster *roster_of(int type)
{
    if (type < GT_HUMAN_VS_HUMAN || type > GT_TWO_HUMANS_VS_COMPUTER)
        return nullptr;
    return &ROSTERS[type - GT_HUMAN_VS_HUMAN];
}

void give_sprite_set(Racket *r, const SpriteSet &set)
{
    r->body = sprite_at(set.body);
    r->top_end = sprite_at(set.top_end);
    r->bottom_end = sprite_at(set.bottom_end);
}

// Balls start out of play; init_new_game then serves each one with init_new_ball.
void allocate_balls()
{
    ball = static_cast<Ball **>(allocate(nb_max_balls, sizeof(Ball *)));
    for (int i = 0; i < nb_max_balls; i++) {
        ball[i] = static_cast<Ball *>(allocate(1, sizeof(Ball)));
        ball[i]->sprite = sprite_at(SPR_BALL);
        ball[i]->in_play = NO;
    }
}

// Every racket gets the computer's sprites first. seat_players replaces them only for seats with
// another set, and init_new_racket needs some sprite in place to measure.
void allocate_players()
{
    player = static_cast<Player **>(allocate(nb_max_players, sizeof(Player *)));
    for (int i = 0; i < nb_max_players; i++) {
        player[i] = static_cast<Player *>(allocate(1, sizeof(Player)));
        player[i]->racket = static_cast<Racket *>(allocate(1, sizeof(Racket)));
        give_sprite_set(player[i]->racket, DEFAULT_SET);
    }
}

void allocate_sparks()
{
    spark = static_cast<Spark *>(allocate(NB_SPARKS, sizeof(Spark)));
    for (int i = 0; i < NB_SPARKS; i++)
        spark[i].alive = SPARK_FREE;
}

// On a fresh allocation, a seat without keys keeps key_up and key_down at calloc's zero.
void seat_players(const Roster *roster)
{
    for (int i = 0; i < nb_max_players; i++) {
        Player *p = player[i];
        p->score = 0;
        if (!roster)
            continue;
        const RosterSeat &seat = roster->seats[i];
        p->control = seat.control;
        p->side = seat.side;
        if (seat.keys) {
            p->key_up = seat.keys->key_up;
            p->key_down = seat.keys->key_down;
        }
        // Compares addresses: the default set is already on the racket from allocate_players.
        if (seat.set != &DEFAULT_SET)
            give_sprite_set(p->racket, *seat.set);
    }
}

} // namespace

int init_new_game(int type)
{
    const Roster *roster = roster_of(type);
    std::fprintf(fp, "New game initialisation...\n");
    std::fprintf(fp, "Game type : %s", roster ? roster->log_name : "");

    // The match file is read for compatibility; a match is always played with one ball.
    select_settings_file(GAME_FILE);
    // The value read is discarded.
    get_config_int("main", "nb_max_balls", 1);
    nb_max_balls = 1;
    // The count depends only on the type, so an out-of-range type still gets two players.
    nb_max_players = type == GT_TWO_HUMANS_VS_COMPUTER ? PLAYERS_WITH_TWO_HUMANS : PLAYERS_OTHERWISE;

    allocate_balls();
    allocate_players();
    for (int i = 0; i < nb_max_balls; i++)
        init_new_ball(ball[i]);
    nb_current_balls = nb_max_balls;
    allocate_sparks();
    game_type = type;
    // Must come before init_new_racket, which places each racket by its side and sizes it by its
    // sprites.
    seat_players(roster);

    game_info.point_winner = 0;
    game_info.rally_score = 0;
    game_info.left_scored = 0;
    game_info.right_scored = 0;

    for (int i = 0; i < nb_max_players; i++)
        init_new_racket(player[i]->racket, player[i]);
    stars = initialize_stars();
    return YES;
}

void init_new_ball(Ball *b)
{
    b->vx = SERVE_VX;
    b->vy = SERVE_VY;
    b->x = SERVE_X;
    b->y = SCREEN_H / 2;
    b->next_side = SIDE_RIGHT;
    b->in_play = YES;
}

void init_new_racket(Racket *r, Player *p)
{
    r->vx = 0.0;
    r->vy = 0.0;
    int half_body = r->body->w / 2;
    // For example, a body 20 wide gives a half of 10, so x is 20 on the left and SCREEN_W - 20 on
    // the right. Any other side leaves x as it was, 0 on a fresh racket.
    if (p->side == SIDE_LEFT)
        r->x = half_body + RACKET_EDGE_GAP;
    else if (p->side == SIDE_RIGHT)
        r->x = SCREEN_W - (half_body + RACKET_EDGE_GAP);
    r->end_radius = r->top_end->w / 2;
    // Rounds up: a body 41 high gives 21.
    r->half_height = (r->body->h + 1) / 2;
    r->y = SCREEN_H / 2;
    r->target_set = NO;
}

StarField initialize_stars()
{
    StarField field;
    field.count = NB_STARS;
    // malloc leaves the stars unset; place_star fills every one before use.
    field.star = static_cast<Star *>(std::malloc(sizeof(Star) * NB_STARS));
    if (!field.star)
        out_of_memory();
    for (int i = 0; i < NB_STARS; i++)
        place_star(&field.star[i]);
    field.speed = STAR_START_SPEED;
    return field;
}
void free_playing_vars()
{
    // Uses the ball and player counts of the last match, so it must run before init_new_game
    // changes them. Pointers are nulled so a stale record is never reached.
    for (int i = 0; i < nb_max_balls; i++)
        std::free(ball[i]);
    std::free(ball);
    ball = nullptr;
    for (int i = 0; i < nb_max_players; i++) {
        std::free(player[i]->racket);
        std::free(player[i]);
    }
    std::free(player);
    player = nullptr;
    std::free(stars.star);
    stars.star = nullptr;
    std::free(spark);
    spark = nullptr;
}
