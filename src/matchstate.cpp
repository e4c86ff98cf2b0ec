// matchstate.cpp: the deterministic match's seed and tick counter, snapshots of the match and its
// checksums.
#include "matchstate.h"

#include <cstdlib>
#include <cstring>

int64_t match_tick = 0;
std::atomic<int> seconds_by_ticks{NO};

namespace {

// The rand() state lives in a buffer of ours, so that it can be copied. glibc's setstate() on the
// live buffer first writes the live position into it, which would overwrite a restored state:
// switch to a parking buffer, copy, then switch back.
RandState live_rand;
RandState parking_rand;
bool rand_adopted = false;

constexpr unsigned PARKING_SEED = 1;
constexpr uint64_t HASH_START = 0xcbf29ce484222325ULL; // FNV-1a offset basis
constexpr uint64_t HASH_PRIME = 0x100000001b3ULL;

// The library's current state moves into live_rand, the stream going on exactly where it was.
void adopt_rand_state()
{
    if (rand_adopted)
        return;
    char *previous = initstate(PARKING_SEED, parking_rand.bytes, RAND_STATE_BYTES);
    std::memcpy(live_rand.bytes, previous, RAND_STATE_BYTES);
    setstate(live_rand.bytes);
    rand_adopted = true;
}

// Hashes 64-bit words; doubles by their bits, so that -0.0 and 0.0 differ like the match does.
struct Hash {
    uint64_t h = HASH_START;
    void word(uint64_t v) { h = (h ^ v) * HASH_PRIME; }
    void num(int v) { word(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void num(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        word(bits);
    }
};

void hash_ball(Hash *h, const Ball *b)
{
    h->num(b->in_play);
    h->num(b->sprite == sprite_at(SPR_FAST_BALL) ? 1 : 0);
    h->num(b->x), h->num(b->y), h->num(b->vx), h->num(b->vy);
    h->num(b->next_side);
}

void hash_racket(Hash *h, const Racket *r)
{
    h->num(r->x), h->num(r->y), h->num(r->vx), h->num(r->vy);
    h->num(r->held), h->num(r->target_set), h->num(r->target_y);
}

void hash_match(Hash *h)
{
    h->num(nb_current_balls);
    for (int i = 0; i < nb_max_balls; i++)
        hash_ball(h, ball[i]);
    for (int i = 0; i < nb_max_players; i++) {
        hash_racket(h, player[i]->racket);
        h->num(player[i]->score);
    }
    h->num(game_info.point_winner), h->num(game_info.left_scored), h->num(game_info.right_scored);
    h->num(game_info.rally_score);
    h->num(current_score.load());
    h->word(static_cast<uint64_t>(match_tick));
}

// Colours are left out: they depend on the colour depth.
void hash_sparks(Hash *h)
{
    for (int i = 0; i < NB_SPARKS; i++) {
        const Spark &s = spark[i];
        h->num(s.vx), h->num(s.vy), h->num(s.x), h->num(s.y);
        h->num(s.life_max), h->num(s.life), h->num(s.alive), h->num(s.kind);
    }
}

void hash_stars(Hash *h)
{
    h->num(stars.count);
    for (int i = 0; i < stars.count; i++)
        h->num(stars.star[i].x), h->num(stars.star[i].y), h->num(stars.star[i].z);
    h->num(stars.speed);
}

void hash_rand_state(Hash *h)
{
    RandState s;
    save_rand_state(&s);
    for (int i = 0; i < RAND_STATE_BYTES; i += 8) {
        uint64_t w;
        std::memcpy(&w, s.bytes + i, sizeof w);
        h->word(w);
    }
}

int clamp_count(int n, int most) { return n < 0 ? 0 : n > most ? most : n; }

} // namespace

void begin_deterministic_match(uint32_t seed)
{
    adopt_rand_state();
    std::srand(seed);
    match_tick = 0;
    seconds_by_ticks = YES;
}

void end_deterministic_match() { seconds_by_ticks = NO; }

void save_rand_state(RandState *s)
{
    adopt_rand_state();
    setstate(parking_rand.bytes);
    *s = live_rand;
    setstate(live_rand.bytes);
}

void load_rand_state(const RandState *s)
{
    adopt_rand_state();
    setstate(parking_rand.bytes);
    live_rand = *s;
    setstate(live_rand.bytes);
}

void save_match_state(MatchState *s)
{
    s->nb_balls = clamp_count(nb_max_balls, MAX_BALLS);
    s->nb_players = clamp_count(nb_max_players, MAX_SEATS);
    s->nb_current_balls = nb_current_balls;
    for (int i = 0; i < s->nb_balls; i++)
        s->balls[i] = *ball[i];
    for (int i = 0; i < s->nb_players; i++) {
        s->rackets[i] = *player[i]->racket;
        s->scores[i] = player[i]->score;
    }
    s->info = game_info;
    s->rally_score = current_score;
    s->tick = match_tick;
    std::memcpy(s->sparks, spark, sizeof s->sparks);
    s->nb_stars = clamp_count(stars.count, NB_STARS);
    std::memcpy(s->stars, stars.star, sizeof(Star) * s->nb_stars);
    s->star_speed = stars.speed;
    save_rand_state(&s->rand_state);
}

void load_match_state(const MatchState *s)
{
    nb_current_balls = s->nb_current_balls;
    for (int i = 0; i < s->nb_balls && i < nb_max_balls; i++)
        *ball[i] = s->balls[i];
    for (int i = 0; i < s->nb_players && i < nb_max_players; i++) {
        *player[i]->racket = s->rackets[i];
        player[i]->score = s->scores[i];
    }
    game_info = s->info;
    current_score = s->rally_score;
    match_tick = s->tick;
    std::memcpy(spark, s->sparks, sizeof s->sparks);
    stars.count = s->nb_stars;
    std::memcpy(stars.star, s->stars, sizeof(Star) * s->nb_stars);
    stars.speed = s->star_speed;
    load_rand_state(&s->rand_state);
}

uint64_t match_checksum()
{
    Hash h;
    hash_match(&h);
    return h.h;
}

uint64_t full_match_checksum()
{
    Hash h;
    hash_match(&h);
    hash_sparks(&h);
    hash_stars(&h);
    hash_rand_state(&h);
    return h.h;
}
