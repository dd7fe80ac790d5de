// Angle arithmetic of the rotation steps: normalisation into one turn and the next angle of a turning button.
#pragma once

namespace kestrova {

// The angle (tenths of a degree) brought into -1799..1800 by whole turns.
constexpr int NormalizeAngle(long long angle) {
  constexpr long long kFullTurn = 3600;
  long long turned = angle % kFullTurn;  // -3599..3599
  if (turned > 1800) turned -= kFullTurn;
  if (turned < -1799) turned += kFullTurn;
  return static_cast<int>(turned);
}

static_assert(NormalizeAngle(3700) == 100 && NormalizeAngle(-1800) == 1800 && NormalizeAngle(-1799) == -1799);

// The button's angle after one step of step tenths.
constexpr int NextRotationAngle(int angle, int step) { return NormalizeAngle(static_cast<long long>(angle) + step); }

}  // namespace kestrova
