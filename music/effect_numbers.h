// The numbers a pattern cell carries once unpacked: the effect numbers (the
// XM effects 0..X as 00h..21h, the extended command Ex as 24h + x), the
// volume-column commands, and the note that releases a key.
#pragma once

#include <cstdint>

constexpr uint8_t PortaUp = 0x01, PortaDown = 0x02, TonePorta = 0x03, TonePortaVolumeSlide = 0x05,
                  VibratoVolumeSlide = 0x06, SetPanning = 0x08, SampleOffset = 0x09, VolumeSlide = 0x0A,
                  PositionJump = 0x0B, SetVolume = 0x0C, PatternBreak = 0x0D, ExtendedEffect = 0x0E, SpeedTempo = 0x0F,
                  Retrigger = 0x2D, FineVolumeUp = 0x2E, FineVolumeDown = 0x2F, NoteCut = 0x30, NoteDelay = 0x31;
// Ex unpacks to ExtendedBase + x.
constexpr uint8_t ExtendedBase = 0x24;
// Handler tables are indexed 0 .. EffectCount - 1.
constexpr int EffectCount = 0x34;
// No effect on the row (a cell with effect and parameter both 0).
constexpr uint8_t NoEffect = 255;

// Volume-column commands 1..10 (volume bytes 6xh..Fxh).
constexpr uint8_t ColumnSlideDown = 1, ColumnSlideUp = 2, ColumnFineDown = 3, ColumnFineUp = 4, ColumnSetPanning = 7,
                  ColumnTonePorta = 10;

// The note that releases the key instead of starting a note.
constexpr uint8_t KeyOffNote = 97;
