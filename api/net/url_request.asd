// sprax.net.URLRequest, URLRequestHeader, URLRequestMethod,
// URLRequestDefaults, URLLoaderDataFormat and URLVariables. URLRequest's
// natives are members of zemplar::URLRequestObject (url_request_object.h),
// which also turns a request into what a load hands to the transport; the
// compiled halves (url_request_compiled.cpp) are the constructors, the
// method and idle-time-out setters, the header filters, the gated defaults
// of URLRequestDefaults and the whole of URLVariables.

package sprax.net {

public final class URLRequestMethod {
    public static const POST:String = "POST";
    public static const GET:String = "GET";
    public static const PUT:String = "PUT";
    public static const DELETE:String = "DELETE";
    public static const HEAD:String = "HEAD";
    public static const OPTIONS:String = "OPTIONS";
}

public final class URLLoaderDataFormat {
    public static const TEXT:String = "text";
    public static const BINARY:String = "binary";
    public static const VARIABLES:String = "variables";
}

public final class URLRequestHeader {
    public var name:String;
    public var value:String;
    public function URLRequestHeader(name:String = "", value:String = "");
}

[native(cls="URLRequestClass", instance="URLRequestObject")]
public final class URLRequest {
    public static const kInvalidParamError:uint = 2004;

    public function URLRequest(url:String = null);

    [native] public function get url():String;
    [native] public function set url(value:String):void;
    [native] public function get data():Object;
    [native] public function set data(value:Object):void;
    [native] public function get method():String;
    public function set method(value:String):void;
    [native] private function setMethod(value:String):void;
    [native] public function get contentType():String;
    [native] public function set contentType(value:String):void;
    [native] public function get requestHeaders():Array;
    public function set requestHeaders(value:Array):void;
    [native] private function setRequestHeaders(value:Array):void;
    [native] public function get digest():String;
    [native] public function set digest(value:String):void;
    [native] public function get followRedirects():Boolean;
    [native] public function set followRedirects(value:Boolean):void;
    [native] public function get manageCookies():Boolean;
    [native] public function set manageCookies(value:Boolean):void;
    [native] public function get useCache():Boolean;
    [native] public function set useCache(value:Boolean):void;
    [native] public function get cacheResponse():Boolean;
    [native] public function set cacheResponse(value:Boolean):void;
    [native] public function get authenticate():Boolean;
    [native] public function set authenticate(value:Boolean):void;
    [native] public function get userAgent():String;
    [native] public function set userAgent(value:String):void;
    [native] public function get idleTimeout():Number;
    public function set idleTimeout(value:Number):void;
    [native] private function _SetIdleTimeout(value:Number):void;
    function filterRequestHeaders(item:*, index:int, array:Array):Boolean;
    public function shouldFilterHTTPHeader(name:String):Boolean;
}

// The defaults every new URLRequest copies; only application content may
// read or change them.
[native(cls="URLRequestDefaultsClass"), cinit(compiled)]
public class URLRequestDefaults {
    public static const kApplicationFeatureSecurityError:uint = 3205;
    private static var _followRedirects:Boolean = true;
    private static var _manageCookies:Boolean = true;
    private static var _authenticate:Boolean = true;
    private static var _useCache:Boolean = true;
    private static var _cacheResponse:Boolean = true;
    private static var _idleTimeout:Number = 0;
    private static var _userAgent:String = null;
    private static var _loginCredentials:*;
    private static var _defaultUserAgent:String;

    public function URLRequestDefaults();
    [native] private static function initLoginCredentials():Object;
    [native] private static function initUA():String;

    public static function get followRedirects():Boolean;
    public static function set followRedirects(value:Boolean):void;
    public static function get manageCookies():Boolean;
    public static function set manageCookies(value:Boolean):void;
    public static function get authenticate():Boolean;
    public static function set authenticate(value:Boolean):void;
    public static function get useCache():Boolean;
    public static function set useCache(value:Boolean):void;
    public static function get cacheResponse():Boolean;
    public static function set cacheResponse(value:Boolean):void;
    public static function get idleTimeout():Number;
    public static function set idleTimeout(value:Number):void;
    public static function get userAgent():String;
    public static function set userAgent(value:String):void;
    public static function setLoginCredentialsForHost(hostname:String, user:String, password:String):void;
}

// Name/value pairs of a query string; the variables are dynamic properties.
public dynamic class URLVariables {
    public function URLVariables(source:String = null);
    public function decode(source:String):void;
    public function toString():String;
    private function _unescape(s:String):String;
}

}
