// TYarrow: the service "Yarrow". It holds no state; a fresh object serves
// each call and forwards Accumulate and GetSeed to the process's seed
// source. A call before the seed source exists fails with
// "Seed service is not ready".
#pragma once

#include "contract/interfaces.h"
#include "server/seed_source.h"

namespace vellmark {

class TYarrow : public IYarrow {
 public:
  explicit TYarrow(SeedSource* seeds) : seeds_(seeds) {}
  void Accumulate(const Binary& Seed) override;
  void GetSeed(Binary& Seed) override;

 private:
  SeedSource& Source();
  SeedSource* seeds_;
};

}  // namespace vellmark
