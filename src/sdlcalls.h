// sdlcalls.h: SDL2's controller calls, reached through a table filled when SDL2 is loaded at run
// time: a game that never sees a pad never loads SDL2 and the many libraries it brings.
#ifndef KAVIX_SDLCALLS_H
#define KAVIX_SDLCALLS_H

#include <SDL2/SDL.h>

// Every SDL call the game makes, each under its own name and with its own type.
#define KAVIX_SDL_CALLS(X)                                                                          \
    X(SDL_SetHint) X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_GetPlatform) X(SDL_PeepEvents)     \
    X(SDL_FlushEvents) X(SDL_IsGameController) X(SDL_JoystickGetDeviceInstanceID)                   \
    X(SDL_JoystickNameForIndex) X(SDL_JoystickGetDeviceGUID) X(SDL_JoystickGetGUIDString)           \
    X(SDL_GameControllerAddMapping) X(SDL_GameControllerNameForIndex) X(SDL_GameControllerOpen)     \
    X(SDL_GameControllerClose) X(SDL_GameControllerSetPlayerIndex) X(SDL_GameControllerUpdate)      \
    X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetButton) X(SDL_GameControllerGetType)        \
    X(SDL_GameControllerRumble)

#define KAVIX_SDL_POINTER(name) decltype(&::name) name;
struct SdlCalls {
    KAVIX_SDL_CALLS(KAVIX_SDL_POINTER)
};
#undef KAVIX_SDL_POINTER

// The calls, once load_sdl has succeeded; null before.
extern SdlCalls sdl;

// Called by the controller layer before its first SDL call: loads SDL2 once and fills `sdl`.
// False when it cannot, with the loader's reason in `why`.
bool load_sdl(char *why, int size);
// Called by init_joystick: whether SDL2 is in the process already (linked in, or put there by
// whoever started the game), so that starting its controller layer loads nothing.
bool sdl_in_process();

#endif
