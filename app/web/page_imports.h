// What the WebAssembly module calls in its page (app/web/page_imports.js).
#pragma once

#include <cstdint>

extern "C" {
// The page's turn at a frame boundary: returns the machine time (PIT input
// clocks) up to which the show may run before asking again, or -MS for an
// idle turn of MS milliseconds (the show runs ahead, then asks again). May
// suspend the show until the next animation frame or idle period.
double zarve_wait(double now);
// UTF-8 text for the console panel.
void zarve_console(const char* text);
// A one-line notice for the page (bad query values).
void zarve_notice(const char* line);
// Check lines as they become known, each ending with a newline.
void zarve_check_lines(const char* text);
// A seek is done: the show goes on from machine time `now` at tick `tick`
// (`reached` 0: the show ended before it).
void zarve_seeked(double now, int tick, int reached);
// The show returned its exit status.
void zarve_show_ended(int status);
}
