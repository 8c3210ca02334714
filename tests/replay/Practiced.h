// The practiced player of the replay player: how someone who knows the game plays it. Between
// days it spends mana at the status screen through the menus, as a first play-through would
// (the HP, defence and strength options, a special skill or two, the just defense); in battle it
// plays the whole moveset, reading only what the screen shows (positions, facing, actions, the
// gauges): it guards (or jumps away) when an enemy's attack is about to reach the heroine, uses the
// special skills in her slots while her MP pays for them, and goes for heal pieces when hurt.
#pragma once

#include <cstdint>
#include <vector>

// The pad words, one a frame, of a visit to the status screen from the intermission's menu (its
// first line chosen): the line "Status", the purchases and equips the game's record affords
// now, back, and "Set Out". Logs what it buys as "[Replay] shop ..." lines.
std::vector<uint32_t> PRACTICED_Shop();

// The practiced chase's battle begins: what it remembers of the last battle goes, and the
// heroine's progress is logged ("[Replay] practiced ..."): HP of the most, mana, the skills owned
// and in the slots. The run's seed also draws the player's own rhythm, a few frames early or late
// as a person's presses are, so that a day played again with another seed is played differently.
void PRACTICED_Begin(int seed);

// The pad word of one battle frame of the practiced chase.
uint32_t PRACTICED_Chase(int frame);
