/*
 * Checks a scan header and flattens it into the list of blocks that make up one MCU, each pointing
 * at the lookup tables it is decoded with. Those tables are built inside the plan, once for each
 * slot in use, so components sharing a slot share a table. A false return can leave the plan
 * partly filled.
 */
#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

bool makeScanPlan(const ScanHeader& header, ScanPlan& plan) {
    const int components = static_cast<int>(header.components.size());
    if (components < 1 || components > 4 || header.restartInterval < 0) return false;
    if (header.width <= 0 || header.height <= 0) return false;
    plan.componentCount = components;
    plan.blockCount = 0;
    std::array<bool, 4> dcBuilt{};
    std::array<bool, 4> acBuilt{};
    for (int c = 0; c < components; ++c) {
        const ScanComponent& component = header.components[c];
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4)
            return false;
        if (component.dcTable < 0 || component.dcTable > 3 || component.acTable < 0 || component.acTable > 3) return false;
        const std::optional<HuffmanTable>& dcTable = header.dcTables[component.dcTable];
        const std::optional<HuffmanTable>& acTable = header.acTables[component.acTable];
        if (!dcTable || !acTable) return false;
        if (!dcBuilt[component.dcTable]) {
            std::optional<HuffmanLookup> lookup = HuffmanLookup::build(*dcTable, true);
            if (!lookup) return false;
            plan.dcTables[component.dcTable] = *lookup;
            dcBuilt[component.dcTable] = true;
        }
        if (!acBuilt[component.acTable]) {
            std::optional<HuffmanLookup> lookup = HuffmanLookup::build(*acTable, false);
            if (!lookup) return false;
            plan.acTables[component.acTable] = *lookup;
            acBuilt[component.acTable] = true;
        }
        // With one component the MCU is one block, whatever its sampling factors say.
        const int blocks = components == 1 ? 1 : component.horizontal * component.vertical;
        for (int b = 0; b < blocks; ++b) {
            // Sampling of 2x2, 1x1 and 1x1 gives 4 + 1 + 1 = 6 blocks. Testing before the write
            // refuses an eleventh block instead of storing it past the array.
            if (plan.blockCount == static_cast<int>(plan.blocks.size())) return false;
            plan.blocks[plan.blockCount++] = {c, &plan.dcTables[component.dcTable], &plan.acTables[component.acTable]};
        }
    }
    // The MCU's size depends on the sampling factors, so this waits until the loop has checked
    // them.
    plan.mcusPerRow = static_cast<std::uint64_t>(header.mcusPerRow());
    // Both factors are 64 bits wide, so the product is not formed in int.
    plan.mcuCount = plan.mcusPerRow * static_cast<std::uint64_t>(header.mcuRows());
    plan.dataStart = header.dataStart;
    plan.restartInterval = static_cast<std::uint64_t>(header.restartInterval);
    return plan.mcuCount > 0;
}

}  // namespace formats::jpeg::bands
