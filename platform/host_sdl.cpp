// Placeholder: the SDL2 host is being written.
