// sprax.net.URLRequest, URLRequestHeader and URLRequestMethod. URLRequest's
// natives are members of zemplar::URLRequestObject (url_request_object.h),
// which also turns a request into what a load hands to the transport; the
// compiled halves (url_request_compiled.cpp) are the constructors, the
// method and idle-time-out setters and the header filter hook.

package sprax.net {

public final class URLRequestMethod {
    public static const POST:String = "POST";
    public static const GET:String = "GET";
    public static const PUT:String = "PUT";
    public static const DELETE:String = "DELETE";
    public static const HEAD:String = "HEAD";
    public static const OPTIONS:String = "OPTIONS";
}

public final class URLRequestHeader {
    public var name:String;
    public var value:String;
    public function URLRequestHeader(name:String = "", value:String = "");
}

[native(cls="URLRequestClass", instance="URLRequestObject")]
public final class URLRequest {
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
    public function shouldFilterHTTPHeader(name:String):Boolean;
}

}
