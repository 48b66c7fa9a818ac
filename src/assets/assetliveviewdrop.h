#pragma once
// The asset panels' selections as the live view holder reads them on a drop.

void registerassetliveviewdrops();
