// What the WebAssembly module calls in its page (app/web/page_imports.js).
#pragma once

#include <cstdint>

extern "C" {
// The page's turn between two steps, once machine time `now` (PIT input
// clocks) has reached its grant: returns the machine time up to which the
// show may run before asking again, or -1 when the page answers at a later
// turn, through web_resume.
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
