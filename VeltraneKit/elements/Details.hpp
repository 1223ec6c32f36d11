#pragma once

#include "elements/EDCA.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// One rate of the Supported Rates (1) or Extended Supported Rates (50) element.
struct SupportedRate {
    std::int64_t units = 0; // 500 kb/s, without the basic flag
    bool basic = false;

    double megabits() const { return static_cast<double>(units) * 0.5; }
    // A BSS membership selector rather than a data rate.
    bool isSelector() const { return units > 120 && basic; }

    friend bool operator==(const SupportedRate&, const SupportedRate&) = default;
};

// TPC Report element (35).
struct TPCReport {
    std::int64_t transmitPower = 0; // dBm

    friend bool operator==(const TPCReport&, const TPCReport&) = default;
};

// ERP element (42).
struct ERPInformation {
    bool nonERPPresent = false;
    bool useProtection = false;
    bool barkerPreamble = false;

    friend bool operator==(const ERPInformation&, const ERPInformation&) = default;
};

// The HT protection fields of the HT Operation element (61).
struct HTProtection {
    std::int64_t mode = 0; // 0 none, 1 non-member, 2 20 MHz, 3 non-HT mixed
    bool nonHTPresent = false; // OBSS non-HT stations present

    // The parts that apply, joined with "; ": the ERP part when `erp`, then, only when
    // `nonHTPresent` is given, the mode's text and the overlapping-BSS part when set (mode 1 says
    // that already). No parts give the empty text.
    static std::string text(bool erp, std::int64_t mode, std::optional<bool> nonHTPresent);
    // The text of modes 1, 2 and 3; none for any other mode.
    static std::optional<std::string_view> modeText(std::int64_t mode);

    friend bool operator==(const HTProtection&, const HTProtection&) = default;
};

// The protection in use in a BSS.
struct Protection {
    bool erp = false;
    std::optional<HTProtection> ht;

    friend bool operator==(const Protection&, const Protection&) = default;
};

// The elements that few readers need, stored out of line in Elements.
struct ElementDetails {
    std::vector<SupportedRate> supportedRates;
    std::vector<SupportedRate> extendedRates;
    std::optional<std::int64_t> dtimPeriod; // of the TIM element
    std::optional<TPCReport> tpcReport;
    bool wpa = false;                          // a WPA vendor element is present
    std::vector<std::string> admissionControl; // categories whose admission control is mandatory
    std::vector<EDCAParameters> edca;          // WMM parameter element, BE, BK, VI, VO as carried
    std::vector<EDCAParameters> muEDCA;        // MU EDCA Parameter Set element
    std::optional<ERPInformation> erp;
    std::optional<HTProtection> htProtection;
    // Timeout Interval element (56) of type 3, the association comeback time an AP names when it
    // refuses with status 30, in TUs.
    std::optional<std::int64_t> associationComeback;

    // ERP protection in use, or HT protection that does something (a mode other than 0 or non-HT
    // stations present); none when neither.
    std::optional<Protection> protection() const;
    std::optional<std::string> protectionText() const;

    friend bool operator==(const ElementDetails&, const ElementDetails&) = default;
};

} // namespace veltrane
