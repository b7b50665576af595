// sprax.system.ApplicationDomain, LoaderContext and JPEGLoaderContext. The
// domain's natives are members of zemplar::ApplicationDomainObject and
// zemplar::ApplicationDomainClass (application_domain_object.h); the loader
// contexts are plain script classes whose constructors are compiled
// (application_domain_compiled.cpp).

package sprax.system {

import sprax.utils.ByteArray;

[native(cls="ApplicationDomainClass", instance="ApplicationDomainObject")]
public final class ApplicationDomain {
    public function ApplicationDomain(parentDomain:ApplicationDomain = null);

    [native] private function ctor(parentDomain:ApplicationDomain):void;
    [native] public static function get currentDomain():ApplicationDomain;
    [API(662), native] public static function get MIN_DOMAIN_MEMORY_LENGTH():uint;
    [native] public function get parentDomain():ApplicationDomain;
    [native] public function getDefinition(name:String):Object;
    [native] public function hasDefinition(name:String):Boolean;
    [API(663), native] public function get domainMemory():ByteArray;
    [API(663), native] public function set domainMemory(mem:ByteArray):void;
}

public class LoaderContext {
    public var checkPolicyFile:Boolean;
    public var applicationDomain:ApplicationDomain;
    public var securityDomain:SecurityDomain;
    [API(661)] public var allowLoadBytesCodeExecution:Boolean;

    public function LoaderContext(checkPolicyFile:Boolean = false, applicationDomain:ApplicationDomain = null,
                                  securityDomain:SecurityDomain = null);
}

public class JPEGLoaderContext extends LoaderContext {
    public var deblockingFilter:Number;

    public function JPEGLoaderContext(deblockingFilter:Number = 0, checkPolicyFile:Boolean = false,
                                      applicationDomain:ApplicationDomain = null,
                                      securityDomain:SecurityDomain = null);
}

}
