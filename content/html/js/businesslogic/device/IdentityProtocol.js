// The amplifier's identity exchange: what a reply looks like and how long the first one may take.

// An identity reply's usual length (device id, family, model, four bytes of version), and its
// first wait: nothing is known of the line yet at a connect, and a repeat there only because
// the answer took a little longer would double the identity exchange.
var IDENTITY_ANSWER = { bytes: 15, least: 1000 };

function isIdentityReply(text) {
    var modelBytes = ProductSetting.modelId.length / 2;
    var expected = '0602' + MANUFACTURER_ID + ProductSetting.modelId.substr(-2) + toHex(modelBytes - 1, 2);
    return text.indexOf(STX + '7E') === 0 && text.substr(6, 10) === expected;
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { IDENTITY_ANSWER: IDENTITY_ANSWER, isIdentityReply: isIdentityReply };
}
