// Says whether Windows (here: Wine) trusts a PEM server certificate for a host
// name, the way an HTTPS client would decide it.
//
//   ca_trust_probe SERVER.pem HOST   prints "trusted" (exit 0) or
//                                    "not trusted: <reason>" (exit 1)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <wincrypt.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ca_trust_probe SERVER.pem HOST\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(file), {}};
    if (pem.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    DWORD der_size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &der_size,
                              nullptr, nullptr)) {
        std::fprintf(stderr, "%s holds no PEM certificate\n", argv[1]);
        return 2;
    }
    std::string der(der_size, '\0');
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &der_size, nullptr, nullptr);
    PCCERT_CONTEXT cert = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), der_size);
    if (!cert) {
        std::fprintf(stderr, "%s is not a certificate\n", argv[1]);
        return 2;
    }

    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &chain_para, 0, nullptr,
                                 &chain)) {
        std::fprintf(stderr, "no chain: error %lu\n", GetLastError());
        return 2;
    }

    std::wstring host(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = host.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    const bool checked =
        CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
    // Wine's SSL policy passes a chain that ends below any root (an issuer it
    // could not find); WinHTTP, like Windows, refuses it, so the probe does too.
    const DWORD chain_errors = chain->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);
    CertFreeCertificateContext(cert);
    if (!checked) {
        std::fprintf(stderr, "policy check failed: error %lu\n", GetLastError());
        return 2;
    }
    if (chain_errors != 0 || status.dwError != 0) {
        std::printf("not trusted: chain 0x%08lx, policy 0x%08lx\n", chain_errors, status.dwError);
        return 1;
    }
    std::printf("trusted\n");
    return 0;
}
