// The wrapper of a CHOICE or an open type (TYPE-IDENTIFIER field).
//
// A choice wrapper keeps one wrapper class per alternative of its template,
// in order (none where an alternative has no wrapper class, such as NULL),
// and owns the wrapper of the selected alternative. Choice indexes are
// 1-based positions among the alternatives as declared: the two forms the
// compiler accepts for an "[n] IMPLICIT X" alternative (the implicit tag and
// an explicit tag around X) count as one, 0 means nothing is selected. An
// open type's alternative is the one whose IDENTIFIED BY value the
// identifying field holds; choosing one writes that value into the field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/asn1/wrappers/asn1_wrapper.h"

namespace halvex {

class TASNChoiceWrapper : public TASNConstructedWrapper {
 public:
  TASNChoiceWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate);
  ~TASNChoiceWrapper() override;
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  // 0 undefined, otherwise the 1-based position of the selected alternative.
  std::int32_t GetChoiceIndex() const;
  // Selects alternative index (0-based); -1 clears the selection. An open
  // type's identifying field is overwritten with the alternative's
  // identifier; a CHOICE takes the alternative unless it holds it already.
  void SetChoiceIndex(std::int32_t index);
  // Turns the node into a plain OCTET STRING (its contents, or the whole
  // encoding of a constructed value) with a TOctetString selected.
  void MakeRaw();

  // The wrapper of the selected alternative; nullptr when nothing is
  // selected or the alternative has no wrapper class.
  TASNCustomFieldWrapper* Selected() const;
  // Selects the first alternative of value's class and assigns the value.
  void SetSelected(const TASNCustomFieldWrapper& value);
  // The number of alternatives (twins counted once) and the template of
  // alternative choice (1-based; the type inside an explicit tag).
  std::int32_t ChoiceCount() const;
  TASN1Struct* AlternativeTemplate(std::int32_t choice) const;
  void Clear() override;

 protected:
  // One class per alternative of the template (twins included), in order.
  void SetAlternativeClasses(std::vector<const TWrapperClass*> classes);
  // The selected wrapper as W when choice (1-based) is selected
  // (EInvalidCast otherwise).
  template <typename W>
  W& SelectedAs(std::int32_t choice) const {
    W* w = GetChoiceIndex() == choice ? dynamic_cast<W*>(Selected()) : nullptr;
    if (w == nullptr) throw EInvalidCast();
    return *w;
  }
  // Selects choice (1-based) and assigns value to its wrapper.
  void SetSelectedAs(std::int32_t choice, const TASNCustomWrapper& value);
  void RefreshChildren(bool decode) override;

 private:
  // The node whose Choices are the alternatives to bind to: the node when
  // it is this CHOICE itself, else the template.
  TASN1Struct* AlternativeList() const;
  bool IsOpenType() const;
  // The selected alternative's position in the template's list, -1 none.
  std::int32_t FindAlternative();
  std::int32_t ChoiceOfAlternative(std::int32_t alternative) const;
  std::int32_t AlternativeOfChoice(std::int32_t choice) const;
  TASN1Struct* SelectedData(std::int32_t alternative) const;
  TASN1Struct* SelectedTemplate(std::int32_t alternative) const;
  void CheckRegistered(std::int32_t alternative) const;
  void ClearSelection();

  std::vector<const TWrapperClass*> FAlternativeClasses;
  std::int32_t FAlternative = -1;
  bool FRaw = false;
  mutable std::unique_ptr<TASNCustomWrapper> FSelected;
};

}  // namespace halvex
