/*
 * The float set is derived from kPiF and the double set from kPi, so a float constant need not
 * equal its double counterpart rounded to float.
 */
#pragma once
// Named angle constants, each as float and as double.
namespace velq {

constexpr float kPiF = 3.1415927f;
constexpr double kPi = 3.141592653589793;

constexpr float kMinusPiF = -kPiF;
constexpr float kTwoPiF = 2.0f * kPiF;
constexpr float kMinusTwoPiF = -kTwoPiF;
constexpr float kHalfPiF = kPiF / 2.0f;
constexpr float kMinusHalfPiF = -kHalfPiF;
constexpr float kThirdPiF = kPiF * (1.0f / 3.0f);
constexpr float kMinusThirdPiF = -kThirdPiF;
constexpr float kQuarterPiF = kPiF / 4.0f;
constexpr float kMinusQuarterPiF = -kQuarterPiF;
// Multiply degrees by this to get radians: 90 gives about 1.5708, the value of kHalfPiF. The
// inverse is kRadianToDegreeF.
constexpr float kDegreeToRadianF = kPiF * (1.0f / 180.0f);
constexpr float kRadianToDegreeF = 180.0f / kPiF;

constexpr double kMinusPi = -kPi;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kMinusTwoPi = -kTwoPi;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kMinusHalfPi = -kHalfPi;
constexpr double kThirdPi = kPi * (1.0 / 3.0);
constexpr double kMinusThirdPi = -kThirdPi;
constexpr double kQuarterPi = kPi / 4.0;
constexpr double kMinusQuarterPi = -kQuarterPi;
constexpr double kDegreeToRadian = kPi * (1.0 / 180.0);
constexpr double kRadianToDegree = 180.0 / kPi;

}  // namespace velq
