// Which playlist entry plays next: the four play modes at the end of a file
// and the previous/next commands. Pure decisions over indices.
#pragma once

#include <QString>
#include <functional>

enum TPlayMode : int { pmSequential = 1, pmRandom = 2, pmRepeatOne = 3, pmRepeatAll = 4 };

// The caption of a mode's menu items ("顺序播放" ...); empty for other values.
QString PlayModeCaption(int mode);

// Draws an integer in [low, high]; RandomBetween in the program.
using TRandomFn = std::function<int(int low, int high)>;

// The entry to play when the file at current (-1: none marked) ends, or -1
// for the end of the list. With no marked entry the list counts as ended.
int NextIndexByMode(int mode, int current, int count, const TRandomFn &random);

// Previous/next in list order whatever the mode; -1 when nothing moves.
// current is the marked entry (-1 none), selected the view's selection.
int PrevIndex(int current, int selected, int count);
int NextIndex(int current, int selected, int count);
