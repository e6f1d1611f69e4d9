#include "score/register_log.h"

#include <gtest/gtest.h>

namespace cmf2inc {
namespace {

TEST(RegisterLogTest, WritesStepRegisterAndValueInUppercaseHexadecimal) {
  RegisterLog log;
  log.Write(0x01, 0x00);  // before any step: start-up
  log.BeginStep(31);
  log.Write(0xB0, 0x11);
  log.Write(0x43, 0xaf);
  log.BeginStep(0x10A);
  log.Write(0xA8, 0x05);
  log.BeginStep(0);
  log.Write(0xF5, 0xFF);
  EXPECT_EQ(log.text(),
            "0 01 00\n"
            "1F B0 11\n"
            "1F 43 AF\n"
            "10A A8 05\n"
            "0 F5 FF\n");
}

}  // namespace
}  // namespace cmf2inc
