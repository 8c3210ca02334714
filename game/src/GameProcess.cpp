#include "GameProcess.h"

// Least body: the root process exists and runs; scenes arrive with the game flow.
GameProcess::GameProcess() : QZL::Process("") {}

GameProcess::~GameProcess() {}
