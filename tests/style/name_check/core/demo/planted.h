#pragma once
// A helper of our own planted with an UpperCamel name, beside a design name,
// a constructor and a window handler, which the name check leaves alone.
#include <string>

namespace demo {

class TDemo {
 public:
  TDemo();
  bool AddMessage(int x);
  std::string PlantedHelper(int x);
  int keptLower(int x);
  void FormShow();
  void btnOKClick();
};

}  // namespace demo
