// The application block of the Proxy tests and of bench_net's BM_ProxyGet:
// a subclass that overrides every hook (its compiled methods hand each call
// to the running test's recorder) and one that overrides none. The compiled
// methods are proxy_fixture_compiled.cpp.

package proxyfix {

import sprax.utils.Proxy;
import sprax.utils.sprax_proxy;

public class Recorder extends Proxy {
    override sprax_proxy function getProperty(name:*):*;
    override sprax_proxy function setProperty(name:*, value:*):void;
    override sprax_proxy function callProperty(name:*, ...rest):*;
    override sprax_proxy function hasProperty(name:*):Boolean;
    override sprax_proxy function deleteProperty(name:*):Boolean;
    override sprax_proxy function getDescendants(name:*):*;
    override sprax_proxy function nextNameIndex(index:int):int;
    override sprax_proxy function nextName(index:int):String;
    override sprax_proxy function nextValue(index:int):*;
}

public class Bare extends Proxy {
}

}
