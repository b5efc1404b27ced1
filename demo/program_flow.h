// The single main flow: start-up, the frame loop and shut-down, in their
// fixed order. Every step is an operation of another module.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "music/module.h"

extern uint8_t escapePressed;
// The song that loadModule fills and startMusic plays.
extern std::unique_ptr<Song> song;

// Counted console texts.
extern const std::string_view BannerText;  // 25 bytes, the title spaced between dots
extern const std::string_view CreditLine1;
extern const std::string_view CreditLine2;

// The subsystems' one-time start-up steps, in their fixed order; runs before
// the banner.
void runSubsystemStartup();
void pollEscape();
// The program entry: start-up, frame loop, shut-down. Returns the exit code.
int runShow();
