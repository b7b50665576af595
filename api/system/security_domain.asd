// sprax.system.SecurityDomain: names a security domain, for example to load
// content into the caller's own domain. Scripts cannot construct it; the
// static getter hands out the one object of the calling code's domain
// (zemplar::SecurityDomainClass, security_domain_class.cpp).

package sprax.system {

[native(cls="SecurityDomainClass", instance="SecurityDomainObject")]
public class SecurityDomain {
    [recipe(ctor)] public function SecurityDomain();

    [native] public static function get currentDomain():SecurityDomain;
}

}
