// Prepared saves for the replays: writes save slots, "data/system.dat" and "data/config.dat" into
// the user folder ($XDG_DATA_HOME/LumivaleRe) with the game's own save code, from a small text
// file, so that a replay can start from a given day with a given progress.
//
// One statement a line; '#' starts a comment. Record statements change the save record, which
// starts as a new game (SAVEDATA_Reset); they apply in the order written:
//   mode story|guardian     game mode of the record (and of the slots "save" writes)
//   difficulty 0-3          EASY, NORMAL, HARD, CRUEL
//   day N                   stage number reached
//   level N                 experience raised to level N's threshold (the game's own level-up
//                           rule, growth included; the random generator starts at seed 5)
//   experience N            experience raised to N the same way
//   mana N                  the mana wallet
//   seconds N               play time of the game
//   clears N | flags N      story clears carried over, the record's flag word
//   skill KIND INDEX LEVEL  owned level of a skill (kind 0 basic, 1 special, 2 option)
//   special N               equipped special skill
//   option SLOT N           equipped option skill in slot 0 or 1
//   save SLOT               writes the record as it stands into the slot of its mode
//   load SLOT               reads the record from the slot of its mode (a game saved by a
//                           replay, to go on from it with other statements)
// System statements change the system data, which starts from the folder's system.dat (zero
// when there is none) and is written once at the end when any was given:
//   statistic NAME VALUE    a statistics word by its name (continues, enemiesDefeated, ...)
//   unlock ID               an achievement (0-49) unlocked now
// Configuration statements change the configuration, which starts from the folder's
// config.dat (the defaults when there is none, without the full-screen question) and is
// written once at the end when any was given:
//   language ja|en
//   volume master|bgm|se|voice|ambient LEVEL
//   key ACTION BUTTON       key action 0-8 on raw pad button 0-11
//   resolution W H          the screen size, a row of the settings' table other than 320 240
//                           (the game never keeps that row; a replay's own "resolution" line
//                           gives it)
#pragma once

// Writes what the file says; 0 on success, 1 with a message on stderr otherwise.
int SAVEWRITER_Run(const char* path);
