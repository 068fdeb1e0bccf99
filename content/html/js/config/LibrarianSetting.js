// The librarian's block set: a row r is user patch r + 1 without its DRIVE block.
var LibrarianSetting = {
    UserPatch: {
        name: 'UserPatch',
        rows: 28,
        blocks: ['PATCH%PATCH_COM', 'PATCH%EFX_SW', 'PATCH%EFX_KNOB', 'PATCH%AMP', 'PATCH%CHORUS',
            'PATCH%FLANGER', 'PATCH%PHASER', 'PATCH%TREMOLO', 'PATCH%HEAVY_OCT', 'PATCH%DELAY',
            'PATCH%REVERB', 'PATCH%COMP', 'PATCH%T_WAH', 'PATCH%EQ', 'PATCH%NS', 'PATCH%PDL_WAH',
            'PATCH%PDL_VOL']
    }
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianSetting: LibrarianSetting };
}
